// One object-store double for a test binary, with account id1/key1 and bucket1; the endpoint
// setting points at it (the setting is read once per process).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/registry/registry.h"
#include "testing/object_store/object_store.h"

inline object_store::ObjectStore& Store() {
  static object_store::ObjectStore* store = [] {
    auto* s = new object_store::ObjectStore;
    EXPECT_TRUE(s->Start());
    s->AddAccount("id1", "key1");
    s->AddBucket("bucket1");
    std::filesystem::create_directories(std::filesystem::path(registry::SettingsFilePath()).parent_path());
    std::ofstream(registry::SettingsFilePath()) << "OssEndpointHost=http://" << s->Endpoint() << "\n";
    return s;
  }();
  return *store;
}
