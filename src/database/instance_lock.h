#pragma once
#include <filesystem>
#include <functional>

namespace kelvarine::database {

// Every process that opens the data directory's database holds a shared lock
// on a file in it for the rest of its life. Whoever takes it while no other
// live process holds it is the only one: rows that another process left open
// ("running" runs of a process that died) can only be stale then, and may be
// closed. The kernel drops a dead process's lock with it, so a crash never
// leaves the directory locked.
// Takes the lock of `dir` for this process, once. When no other live process
// holds it, `while_sole` runs first, still under an exclusive lock, so that no
// process starting meanwhile gets past its own lock request before it is done.
// Returns whether `while_sole` ran. A later call for the same directory, or a
// lock file that cannot be opened, never runs it: nothing is closed on a guess.
bool hold_instance_lock(const std::filesystem::path& dir, const std::function<void()>& while_sole);

}  // namespace kelvarine::database
