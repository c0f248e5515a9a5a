// A successor for the chaining tests: reports its argument 0 and how many arguments it got,
// then ends with a status of its own so the test knows it ran.
#include <cstdio>

int main(int argc, char** argv) {
    std::fprintf(stderr, "argc=%d argv0=%s\n", argc, argc > 0 ? argv[0] : "");
    return 42;
}
