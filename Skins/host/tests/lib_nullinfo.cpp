// A skin that cannot serve: QuerySkinInfo answers null.
#include "Skins/host/skin_contract.h"

extern "C" ss::SkinInfo* QuerySkinInfo() { return nullptr; }
