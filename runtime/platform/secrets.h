// Secrets a connection string or the environment holds, kept where they belong: the one
// scrubber for every connection-string form (libpq keyword=value strings and postgresql://
// URIs: passwords, sslpassword and any other secret keyword), text from outside made safe to
// show on a terminal, the environment an outside program gets, and a process that holds a
// password kept out of core dumps.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace dz::platform {

// True for a connection keyword whose value is a secret: password, sslpassword and any
// other keyword that names a password or a secret (letter case aside).
bool is_secret_keyword(std::string_view keyword);

// The connection string with every secret left out, in the form it was written in; false
// when it cannot be read as a connection string (it may then hold anything).
bool conninfo_without_secrets(const std::string& conninfo, std::string& out);
// The secret values the string holds (as the server would be told them).
std::vector<std::string> conninfo_secrets(const std::string& conninfo);

// Text from outside (a connection string, a server message, a file's row) fit for a
// terminal: control characters (C0, DEL, C1) and bytes that are not UTF-8 as \xNN or
// \u00NN, never raw, so nothing shown can act on the terminal.
std::string escaped_text(std::string_view text);

// A connection string fit to be shown: without its secrets and escaped; "(DZ_SERVER)" for
// one that cannot be read.
std::string shown_conninfo(const std::string& conninfo);
// A message from the server or its client library on one line: line breaks and tabs as
// single blanks, every secret of `conninfo` as ********, the rest escaped.
std::string shown_message(const std::string& message, const std::string& conninfo);

// The environment ("NAME=value" entries) for a program that is not one of ours: without
// PGPASSWORD, and DZ_SERVER without its secrets (left out when it cannot be read).
std::vector<std::string> environment_without_secrets(char** environment);

// True when the environment gives a password: PGPASSWORD, or a secret in DZ_SERVER.
bool environment_holds_secrets();

// Keeps this process out of core dumps and from being traced by other processes of the
// user, since its memory holds a password. Lasts until the process ends or runs another
// program.
void keep_out_of_dumps();

}  // namespace dz::platform
