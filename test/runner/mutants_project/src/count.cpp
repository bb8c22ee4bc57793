// The scratch project's C++ for mutants_test.py: its mutants are killed,
// survive (no test asks for 20 itself), are killed only under asan (a read
// past the heap block, whose value nothing uses), are refused by the
// compiler (a string minus a pointer) or are never reached (unused).
#include <cstdio>
#include <cstdlib>
#include <string>

std::string unused(const char *s);

// No code (gcovr lists it as such, for its marker): every test runs its mutants.
static const int limit = 20;  // GCOVR_EXCL_LINE

std::string unused(const char *s) { return std::string("[") + s; }

int main(int argc, char **argv) {
  int *slot = new int[1]();
  volatile int probe = slot[argc - 2];
  (void)probe;
  delete[] slot;
  const char *name = "count";
  std::string label = std::string("n") + name;
  (void)label;
  int n = std::atoi(argv[argc - 1]);
  if (n > limit)
    n = limit;
  n += argc - 2;
  std::printf("%d\n", n);
}
