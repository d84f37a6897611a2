// flyover-mapgen: writes a generated landscape for the viewer into a directory.
#include <cstdio>

#include "mapgen.h"
#include "mapgen_args.h"

int main(int argc, char** argv) {
    mapgen_args args;
    char message[256];
    if (mapgen_parse_args(argc, argv, &args, message, sizeof message) != 0) {
        std::fprintf(stderr, "flyover-mapgen: %s\n", message);
        return 2;
    }
    if (args.help) {
        mapgen_print_usage(stdout);
        return 0;
    }
    if (args.version) {
        std::printf("flyover-mapgen %s\n", FLYOVER_VERSION);
        return 0;
    }
    mapgen_result maps;
    const int made = mapgen_make(args.options, &maps);
    if (made != mapgen_ok) {
        std::fprintf(stderr, "flyover-mapgen: %s\n",
                     made == mapgen_no_memory ? "not enough memory for maps of that size"
                                              : "bad options");
        return 2;
    }
    const int written = mapgen_write(maps, args.out_dir);
    mapgen_free(&maps);
    if (written == mapgen_no_directory) {
        std::fprintf(stderr, "flyover-mapgen: cannot make the directory \"%s\"\n", args.out_dir);
        return 2;
    }
    if (written != mapgen_ok) {
        std::fprintf(stderr, "flyover-mapgen: cannot write the maps into \"%s\"\n", args.out_dir);
        return 2;
    }
    std::printf("%s, seed %llu, %d x %d: SKY.PCX, ALTITUDE.PCX, COLOR.PCX in %s\n",
                mapgen_preset_name(args.options.preset),
                static_cast<unsigned long long>(args.options.seed), args.options.size,
                args.options.size, args.out_dir);
    return 0;
}
