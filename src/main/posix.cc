// POSIX entry: arguments arrive as bytes in the locale's character set and are decoded to UTF-16
// without loss, so that file names reach the file system as typed.
#include "front/run.h"
#include "platform/command_line.h"

int main(int argc, char** argv) { return runKestrun(commandArguments(argc, argv)); }
