/* A stand-in for an FFmpeg built without the encoders flyover uses: preloaded into a
   program, it answers every search for an encoder by name with "none". */
struct AVCodec;

const struct AVCodec* avcodec_find_encoder_by_name(const char* name) {
    (void)name;
    return 0;
}
