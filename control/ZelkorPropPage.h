// CZelkorPropPage: the control's own property page ("General", template 200). It binds no
// property; the page only shows its one line of text.
#pragma once

#include "framework/PropertyPage.h"
#include "res/resource.h"

class CZelkorPropPage final : public COlePropertyPage {
public:
    CZelkorPropPage() noexcept : COlePropertyPage(IDD_ZELKOR_PROPPAGE, IDS_ZELKOR_PPG_CAPTION) {}
};
