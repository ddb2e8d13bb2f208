// Registries under concurrent use, as a page uses them: creates and destroys
// on the calling thread while queued tasks look the same handles up on the
// worker and call the client library with what they found. Meant for the
// tsan preset (where any data race fails the run); in the other presets it
// checks the outcomes.
#include <gtest/gtest.h>
#include <picojson.h>
#include <qor_api.h>

#include <string>

#include "qor/CriteriaHelper.h"
#include "qor/ServiceData.h"
#include "qor/qor_instance.h"
#include "qor/qor_manager.h"
#include "qor/qor_privilege.h"
#include "support/fake_runtime.h"
#include "xwalk/XW_Extension.h"

namespace extension {
namespace qor {
namespace {

const char kPrivilege[] = QOR_PRIVILEGE;

int Handle(const picojson::object& reply) {
  auto result = reply.find("result");
  EXPECT_TRUE(result != reply.end() && result->second.is<double>())
      << picojson::value(reply).serialize();
  return result != reply.end() && result->second.is<double>()
             ? static_cast<int>(result->second.get<double>())
             : -1;
}

// A worker task that uses whatever the two handles still name when it runs.
Task UseHandles(int criteria_handle, int service_data_handle) {
  return [criteria_handle, service_data_handle] {
    int used = 0;
    if (CriteriaHelper::Ref criteria = CriteriaHelper::Module::Lookup(criteria_handle)) {
      if (QORM_HCriteriaHelper_Reset_Where(criteria.get(), 0) == 0) ++used;
    }
    if (ServiceData::Ref data = ServiceData::Module::Lookup(service_data_handle)) {
      if (QORM_HServiceData_SetInt(data.get(), 1, 7) == 0) ++used;
    }
    // As service lists do: objects made on the worker join the shared registry.
    QORM_HServiceData extra = QORM_HServiceData_Create();
    if (extra != nullptr) ServiceData::RegisterServiceDataForTesting(extra);
    return SuccessResult(picojson::value(static_cast<double>(used)));
  };
}

TEST(RegistryConcurrencyTest, SyncCreateDestroyRacesWorkerLookups) {
  qortest::platform::SetPrivileges(kPrivilege);
  qortest::platform::ResetSystemInfo();
  qortest::sim::Reset();
  qortest::FakeRuntime runtime;
  ASSERT_EQ(runtime.Initialize(XW_Initialize), 0);
  XW_Instance page = runtime.CreateInstance();
  auto* instance =
      static_cast<QORInstance*>(static_cast<common::Instance*>(runtime.instance_data(page)));
  ASSERT_NE(instance, nullptr);

  const int kRounds = 300;
  {
    QORManager manager(instance);
    for (int round = 0; round < kRounds; ++round) {
      picojson::object criteria_reply, data_reply;
      manager.ExecuteSync(picojson::value(picojson::object()), criteria_reply,
                          CriteriaHelper::Module::CreateBuilder);
      manager.ExecuteSync(picojson::value(picojson::object()), data_reply,
                          ServiceData::Module::CreateBuilder);
      int criteria = Handle(criteria_reply);
      int data = Handle(data_reply);

      picojson::object args;
      args["callbackId"] = picojson::value(static_cast<double>(round));
      picojson::object queued;
      manager.ExecuteAsync(picojson::value(args), queued, [criteria, data](const picojson::value&) {
        return UseHandles(criteria, data);
      });
      ASSERT_TRUE(queued.empty()) << picojson::value(queued).serialize();

      // Destroyed while the task may be using them: the destroy waits for it
      // and still succeeds.
      picojson::object criteria_destroy, data_destroy;
      picojson::object criteria_args, data_args;
      criteria_args["criteriaHelperHandle"] = picojson::value(static_cast<double>(criteria));
      data_args["serviceDataHandle"] = picojson::value(static_cast<double>(data));
      manager.ExecuteSync(picojson::value(criteria_args), criteria_destroy,
                          CriteriaHelper::Module::DestroyBuilder);
      manager.ExecuteSync(picojson::value(data_args), data_destroy,
                          ServiceData::Module::DestroyBuilder);
      ASSERT_EQ(qortest::ReplyStatus(criteria_destroy), "success")
          << picojson::value(criteria_destroy).serialize();
      ASSERT_EQ(qortest::ReplyStatus(data_destroy), "success")
          << picojson::value(data_destroy).serialize();
    }
  }  // the manager waits for every task, then empties the registries

  std::vector<std::string> posted = runtime.TakeMessages(page);
  ASSERT_EQ(posted.size(), static_cast<size_t>(kRounds));
  for (const std::string& text : posted) {
    picojson::object response = qortest::ParseObject(text);
    EXPECT_EQ(qortest::ReplyStatus(response), "success") << text;
  }
  EXPECT_EQ(qortest::sim::LiveObjects("HCriteriaHelper"), 0);
  EXPECT_EQ(qortest::sim::LiveObjects("HServiceData"), 0);
  qortest::platform::SetPrivileges(nullptr);
}

}  // namespace
}  // namespace qor
}  // namespace extension
