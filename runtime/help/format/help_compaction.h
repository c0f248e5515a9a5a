// Compaction's file moves. A compaction (and the copy of an installed pair) writes the new
// pair in full under scratch names, base.ohf (text) and base.onf (index), then renames the
// .ohf over the help text file and the .onf over the index, in that order; whatever an
// interrupted one left is finished or undone here before the pair is next opened.
#pragma once

namespace dz {

// Under the pair's lock: completes a compaction that renamed its text and not yet its index,
// and removes any other scratch file (rules C1-C3 in help_compaction.cpp).
void help_finish_interrupted_compaction(const char* base);

}  // namespace dz
