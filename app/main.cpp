// The one main of both programs: the machine they link decides where keys and pictures go.
#include "app/lifecycle.h"
#include "platform/pc.h"

int main(int argc, char** argv) {
    machine_boot(argc, argv);
    return flyover_main();
}
