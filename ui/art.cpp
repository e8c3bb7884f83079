// TEMPORARY STUB: replaced by the real implementation before submission.
#include "ui/launcher_ui.h"
bool loadTextureFromFile(const std::string&, Texture& out) { out = {}; return false; }
void deleteTexture(uint32_t& n) { n = 0; }
void LauncherUi::setArt(const std::string& key, const std::string&) { artKey = key; }
