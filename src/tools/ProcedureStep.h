#pragma once

#include <functional>

// Asked before each exchange of a procedure with the node: the exchanges done so far and how
// many the procedure has. False ends the procedure there, with nothing more sent and no box.
// An empty hook lets every exchange go.
using ProcedureStep = std::function<bool(int done, int total)>;

inline bool mayGoOn(const ProcedureStep& step, int done, int total) { return !step || step(done, total); }
