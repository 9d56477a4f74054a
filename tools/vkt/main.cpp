// vkt: inspect and convert title images from the command line.
#include <string>
#include <vector>

#include "tools/vkt/command.h"

int main(int argc, char** argv) {
    return vurovi::vkt::MainProgram(std::vector<std::string>(argv + 1, argv + argc));
}
