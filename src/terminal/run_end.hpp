// The ending of a run of the program, beyond one session at a time: at the start, what an
// earlier run that ended without ending its sessions (a SIGKILL of the program) left running;
// at the end, every session of the run and every job that carries one of its marks. Runs are
// told apart by the record of live runs (sys/run_record.hpp): the jobs of another live instance
// are never touched, nor those of runs that were not recorded in this user's folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "sys/proc_table.hpp"
#include "sys/result.hpp"

namespace varnolt {

struct TerminalState;

// Records this run in folder (its lock held until the process ends), then, on a thread of its
// own, ends the jobs of every run recorded there that has ended. Fails when this run cannot be
// recorded; the jobs of ended runs are ended all the same.
Status start_run(const std::filesystem::path& folder, ProcessTable& processes = system_process_table());

// Ends the processes of our user that carry a mark of the run `token`: a hang-up, at most
// `grace` for them to end, SIGKILL to what is left. Waits.
void end_run_jobs(const std::string& token, std::chrono::milliseconds grace,
                  ProcessTable& processes = system_process_table());

// The same for the processes that carry exactly the mark `mark`: the jobs of one session or of
// one program the IDE ran for its answer.
void end_marked_jobs(const std::string& mark, std::chrono::milliseconds grace,
                     ProcessTable& processes = system_process_table());

// Ends every session in the table and every job of this run, with the sessions' grace, then
// removes this run's record. Waits: called once the window is gone, before the process ends.
void end_run(TerminalState& state, ProcessTable& processes = system_process_table());

}  // namespace varnolt
