// Resource identifiers of ZELKOR.OCX. Each block belongs to the part that uses it.
#pragma once

// ---- replace-confirmation dialog ----
#ifndef IDC_STATIC
#define IDC_STATIC                  (-1)
#endif
// Dialogs, icons, menus, strings and bitmaps are numbered apart by resource type, so a number may
// recur across types but not within one.
#define IDD_REPLACE                 205
#define IDI_REPLACE_FOLDER          206
#define IDC_REPLACE_REPLACE         217
#define IDC_REPLACE_COPY            218
#define IDC_REPLACE_ALL             219
#define IDC_REPLACE_SKIP            220
#define IDC_REPLACE_MESSAGE         221
#define IDC_REPLACE_SERVER_TIME     222
#define IDC_REPLACE_LOCAL_TIME      223
#define IDC_REPLACE_SERVER_SIZE     224
#define IDC_REPLACE_LOCAL_SIZE      225

// ---- upload panel ----
#define IDD_UPLOAD_PANEL            201
#define IDI_UPLOAD_BROWSE           202
#define IDR_UPLOAD_LISTMENU         204
// May equal IDD_UPLOAD_PANEL, since a control id is looked up inside its own dialog.
#define IDC_UPLOAD_PATH             201
// ShowUploadType maps mark bits 1, 2 and 4 to FILE, FOLDER and COURSE through a table, since
// COURSE is 233 and not 209.
#define IDC_UPLOAD_TYPE_FILE        207
#define IDC_UPLOAD_TYPE_FOLDER      208
#define IDC_UPLOAD_CAPTION_AREA     214
#define IDC_UPLOAD_LIST             215
#define IDC_UPLOAD_FILEBAR_AREA     216
#define IDC_UPLOAD_TOTALBAR_AREA    228
#define IDC_UPLOAD_STATUS_AREA      230
#define IDC_UPLOAD_TYPE_COURSE      233
// Menu commands lie above 32768, clear of the control ids, which arrive through WM_COMMAND as
// well.
#define ID_UPLOAD_DELETE_SELECTED   32771
#define ID_UPLOAD_DELETE_ALL        32772

// ---- control shell (About box, property page, strings, toolbox bitmap) ----
#define IDS_ZELKOR                  1
#define IDS_ZELKOR_PPG              2
#define IDS_ZELKOR_PPG_CAPTION      200
#define IDD_ZELKOR_ABOUTBOX         1
#define IDD_ZELKOR_PROPPAGE         200
#define IDI_ZELKOR_ABOUT            1
#define IDB_ZELKOR_TOOLBOX          1
