// The subcommands. Each takes the words after its name and gives the exit code.
#pragma once
#include <string>
#include <vector>

int PluginsCommand(const std::vector<std::string>& words);
int DrawCommand(const std::vector<std::string>& words);
int ListCommand(const std::vector<std::string>& words);
int DrawMemberCommand(const std::vector<std::string>& words);
int SceneCommand(const std::vector<std::string>& words);
int InfoCommand(const std::vector<std::string>& words);
int ExtractCommand(const std::vector<std::string>& words);
