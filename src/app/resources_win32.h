// Identifiers of the resources the Windows program carries (notepics.rc.in):
// the icon the executable and the window show. Included by the resource
// script as well, so nothing but #define lines.
//
//   LoadImageW(instance, MAKEINTRESOURCEW(NOTEPICS_ICON_ID), IMAGE_ICON, 32, 32, 0);
#pragma once

#define NOTEPICS_ICON_ID 1
