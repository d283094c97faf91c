// What a browse leaves in the panel's path box, given without the dialog: the text goes into
// the box and the panel hears FEN_AFTERBROWSE the way the box sends it.
#pragma once

#include "panel/UploadDlg.h"

#include <string>

void ChooseInPathBox(CUploadDlg& panel, const std::string& text);
