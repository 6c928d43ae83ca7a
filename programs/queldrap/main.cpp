#include "queldrap.h"

int main(int argc, char** argv) {
  return QueldrapMain(argc, argv, nullptr);
}
