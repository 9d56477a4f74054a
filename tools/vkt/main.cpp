// vkt: inspect and convert title images from the command line.
#include "tools/vkt/command.h"
#include "tools/vkt/system.h"

int main(int argc, char** argv) {
    vurovi::vkt::PrepareConsole();
    return vurovi::vkt::MainProgram(vurovi::vkt::ProgramArguments(argc, argv));
}
