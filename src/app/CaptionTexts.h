#pragma once

#include "app/ResourceHandler.h"

// Captions of named controls (menus, buttons, group titles, hint labels) and the row tables of
// the pages look their texts up by row number in the text table. Only the user interface and
// the tests include this; the logic names every text it shows (tr_id(Text::Id)).
inline QString tr_id(int row) { return TResourceHandler::instance().GetString(row); }
