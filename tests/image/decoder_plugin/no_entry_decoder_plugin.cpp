// A module named like the decoder plug-in that lacks its entry (it exports another name).
extern "C" __attribute__((visibility("default"))) int load_picture(const char*) { return 1; }
