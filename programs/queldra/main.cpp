#include "queldra.h"

int main(int argc, char** argv) {
  return QueldraMain(argc, argv, nullptr);
}
