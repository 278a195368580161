// IntegralManager: the points ("integral") the student earns for study actions, one row of
// vbx_integalRecord per award, with the day state in vbx_integralInfo of the user's database.
// One instance per runner; every call is serialised by the manager's own lock, so the login
// (FILE thread) and the page queries (UI thread) can share it.
#pragma once

#include <mutex>
#include <string>

class VbxRunner;

class IntegralManager {
 public:
  // Becomes the process's instance (the most recently constructed one).
  explicit IntegralManager(VbxRunner& runner);
  virtual ~IntegralManager();
  IntegralManager(const IntegralManager&) = delete;
  IntegralManager& operator=(const IntegralManager&) = delete;

  // The process's instance; null when none lives.
  static IntegralManager* Get();

  // At login: clears the state, loads or creates the user's day row and grants the login
  // point once a local calendar day. True when the day state was committed.
  bool LoadIntegralInfo();
  // Records the award of one action (types 1 to 16); points is the award, 0 when none.
  // True also when the award is below one point (then nothing is written).
  bool AddIntegration(int type, int objId, double fraction, double& points);
  // The same with object id 0 and score 0.
  bool AddIntegralByType(int type, double& points);
  // The points of the action; types 17 and 18 count their series.
  double ComputeIntegral(int type, double score);

  static std::string GetActionName(int type);
  static int GetRecordType(int type);

 private:
  double ComputeLocked(int type, double score);
  bool AddLocked(int type, int objId, double fraction, double& points);

  VbxRunner& runner_;
  std::mutex mutex_;
  bool high_score_gained_today_ = false;
  int series_high_score_count_ = 0;
  int series_non_zero_count_ = 0;
};
