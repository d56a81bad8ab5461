#pragma once
#include <cstddef>
#include <memory>
#include <utility>

#include "support/result.h"
#include "xlsx/package.h"
#include "xlsx/reader.h"
#include "xlsx/shared_strings.h"

// What a workbook holds while it is open, shared by the reads of its sheets
// and rows.
namespace kelvarine::xlsx {

struct Workbook::Impl {
  explicit Impl(std::unique_ptr<Package> opened) : package(std::move(opened)), strings(*package) {}

  std::unique_ptr<Package> package;
  mutable SharedStringWalk strings;

  // The whole used area of a sheet (Workbook::read_sheet).
  Result<UsedArea> read_sheet(std::size_t index) const;
};

}  // namespace kelvarine::xlsx
