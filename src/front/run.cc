#include "front/run.h"

int runKestrun(const std::vector<std::u16string>& args) {
  (void)args;
  return 0;
}
