#pragma once
// The writers of the snapshot's member records; serialize_snapshot calls
// them in key order.

#include <string_view>

#include "core/json_write.hpp"
#include "data/snapshot.hpp"

namespace velto {

// Writes a reader's own members into a process's object, after the
// process's own.
using ExtraProcessMembers = void (*)(JsonWriter& out, const ProcessStats& process);

// Writes every member of serialize_snapshot's object into the object `out`
// has open, so a reader's own members can follow in the same text; `extra`,
// when given, adds its members to every process.
void serialize_snapshot_members(JsonWriter& out, const Snapshot& snapshot, ExtraProcessMembers extra = nullptr);
void serialize_gpu_stats(JsonWriter& out, const GpuStats& gpu);
void serialize_interface(JsonWriter& out, const InterfaceStats& interface);
// Writes the key "disk" and its object.
void serialize_disk_stats(JsonWriter& out, const DiskStats& disk);
void serialize_disk_device(JsonWriter& out, const DiskDeviceStats& device);
// Writes the key "processes" and its array.
void serialize_process_list(JsonWriter& out, const std::vector<ProcessStats>& processes,
                            ExtraProcessMembers extra = nullptr);
void serialize_process_stats(JsonWriter& out, const ProcessStats& process, ExtraProcessMembers extra = nullptr);
// Writes the key "plugin_label" and its text.
void serialize_plugin_label(JsonWriter& out, std::string_view label);

} // namespace velto
