#include "control/ZelkorCtrl.h"

#include "control/ZelkorIds.h"
#include "framework/Dialog.h"
#include "res/resource.h"

namespace {

const CLSID* const kPropertyPages[] = {&CLSID_ZelkorPropPage, &CLSID_CColorPropPage};

const OleControlClass kZelkorClass = {
    &CLSID_Zelkor,
    &LIBID_ZELKORLib,
    kZelkorLibMajor,
    kZelkorLibMinor,
    kZelkorLibLcid,
    &DIID__DZelkor,
    &DIID__DZelkorEvents,
    kZelkorMiscStatus,
    IDS_ZELKOR,
    kPropertyPages,
    sizeof kPropertyPages / sizeof kPropertyPages[0],
    0x00010000,  // property-set version 1.0
};

}  // namespace

CZelkorCtrl::CZelkorCtrl() : COleControl(kZelkorClass) {}

CZelkorCtrl::~CZelkorCtrl() = default;

LRESULT CZelkorCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    return COleControl::WindowProc(msg, wParam, lParam);
}

void CZelkorCtrl::OnDraw(HDC, const RECT&, const RECT&) {}

void CZelkorCtrl::OnBackColorChanged() { COleControl::OnBackColorChanged(); }

void CZelkorCtrl::OnAboutBox() {
    CDialog about(IDD_ZELKOR_ABOUTBOX, GetSafeHwnd());
    about.DoModal();
}
