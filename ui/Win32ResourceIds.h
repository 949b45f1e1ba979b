// Resource ids of the Win32 window's pictures, shared by its resource script and its code.
// Plain defines: the resource compiler reads this file too.
#pragma once

#define QVU_IDI_WINDOW 1
#define QVU_IDB_BACKGROUND 101
#define QVU_IDB_UPDATE_GLYPH 102
#define QVU_IDB_CLOSE_GLYPH 103
