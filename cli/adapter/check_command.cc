/*
 * Runs the shared engine, writes its report, then saves run metadata and purges old run logs
 * before turning the outcome into an exit status; check and diff differ only in whether an
 * error-severity Finding yields 1.
 */
#include "cli/adapter/check_command.h"

#include <iostream>

#include "cli/adapter/check_engine.h"
#include "cli/run_log/run_log.h"
#include "core/model/model.h"

namespace tovu::cli {
namespace {

// The shared road of check and diff; the report's Findings decide check's status afterwards.
std::uint8_t run(const CheckArgs& args, bool gate) {
  // A failure here returns 2 before any report, metadata or log purge is written.
  auto outcome = run_engine(args);
  if (!outcome) {
    std::cerr << "error: " << outcome.error() << "\n";
    return 2;
  }
  if (auto emitted = emit_report(outcome->report, args); !emitted) {
    std::cerr << "error: " << emitted.error() << "\n";
    return 2;
  }
  save_run_metadata(*outcome, args);
  purge_run_logs(args.project_dir, outcome->retention_days);
  model::keep_until_exit(std::move(outcome->project));
  if (!gate) return 0;
  // Any one Error finding gives 1; warnings alone leave 0.
  for (const ReportFinding& f : outcome->report.findings) {
    if (f.severity == rules::Severity::Error) return 1;
  }
  return 0;
}

}  // namespace

std::uint8_t run_check(const CheckArgs& args) { return run(args, true); }

std::uint8_t run_diff(const CheckArgs& args) { return run(args, false); }

}  // namespace tovu::cli
