// A modal message box with an error icon and one OK button, without an owner window.
//
// Contract each OS port supplies: UTF-8 texts; returns once the user has closed the box, or at once
// when no box can be shown (no display), in which case nothing else happens.
#pragma once

void PlatformShowErrorBox(const char* title, const char* text);
