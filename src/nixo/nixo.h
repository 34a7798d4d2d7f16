// NIXO itself: start-up, the main menu loop and the exit; the main screen and
// the idle banner.
#pragma once

#include <string>
#include <vector>

namespace nixo {

struct Desk;
class Host;
class TextScreen;

// Runs NIXO from its first step to its last with the environment `environ`
// (entries NAME=value, in order). Returns the exit status. Throws
// PictureError or StoreError when a picture or the data file cannot be used;
// the caller shows the message.
int RunNixo(Host& host, TextScreen& screen, const std::vector<std::string>& environ);

// The DataDir named by the first entry whose first five characters,
// upper-cased, are "NIXO="; empty when there is none.
std::string FindDataDir(const std::vector<std::string>& environ);

void ShowMainScreen(Desk& desk);
void RunIdleBanner(Desk& desk);

}  // namespace nixo
