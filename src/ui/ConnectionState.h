#pragma once

// The main window's connection state: which controls are usable and whether the pages
// may talk to a node. The numbers are the states' old names in the settings and logs.
enum class ConnectionState { BusClosed = 0, BusOpen = 1, NodeConnected = 2 };
