#pragma once

#include <QString>

// Shell folder numbers that the program asks for.
constexpr int CSIDL_PERSONAL = 0x05; // the user's documents
constexpr int CSIDL_APPDATA = 0x1A;  // the user's application data (without any program's name)

// File-system path of a special folder, or an empty string when the folder is unknown.
QString GetSpecialFolderPath(int Csidl);
