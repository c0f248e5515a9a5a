// The terminal display's damage tracker: for each row, the span of columns stored into since
// the row was last sent, and whether the program has written the row at all (a row it never
// wrote is not redrawn when the terminal's contents are lost).
#pragma once

namespace dz::platform {

template <int Rows, int Cols>
class row_damage {
public:
    row_damage() {
        for (int r = 0; r < Rows; ++r) clean(r);
    }

    // A cell the program stored.
    void stored(int r, int c) {
        ever_[r] = true;
        if (c < lo_[r]) lo_[r] = c;
        if (c > hi_[r]) hi_[r] = c;
    }
    // A row the program wrote whole.
    void stored_row(int r) {
        ever_[r] = true;
        whole(r);
    }
    // A row that may differ anywhere from what the terminal shows.
    void whole(int r) { lo_[r] = 0, hi_[r] = Cols - 1; }
    // Every row the program has written may differ anywhere.
    void all_written() {
        for (int r = 0; r < Rows; ++r)
            if (ever_[r]) whole(r);
    }
    void clean(int r) { lo_[r] = Cols, hi_[r] = -1; }

    bool dirty(int r) const { return hi_[r] >= 0; }
    int first(int r) const { return lo_[r]; }  // Cols when clean
    int last(int r) const { return hi_[r]; }   // -1 when clean

private:
    int lo_[Rows], hi_[Rows];
    bool ever_[Rows]{};
};

}  // namespace dz::platform
