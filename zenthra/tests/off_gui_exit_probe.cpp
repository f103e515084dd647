// Starts one blocking call that finishes after the program's main has
// returned, then returns at once. The call writes the file named by its
// argument when it ends, so a caller sees whether the end of the process
// waited for it.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "zenthra/off_gui.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string marker = argv[1];
  zenthra::runOffGui([marker] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::ofstream(marker) << "ended";
  });
  return 0;
}
