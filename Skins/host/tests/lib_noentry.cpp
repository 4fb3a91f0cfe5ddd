// A library that is not a skin: it lacks the QuerySkinInfo export.
extern "C" int NotASkin() { return 1; }
