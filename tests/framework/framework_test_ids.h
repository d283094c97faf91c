/*
 * Gives a test dialog and two controls the numeric resource identifiers they share.
 */
#pragma once
#define IDD_TEST_DIALOG 9001
#define IDC_TEST_TEXT 9002
#define IDC_TEST_GO 9003
