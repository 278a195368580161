/*
 * Finds the best path through a word network frame by frame and returns it as an alignment.
 * Prepare sizes the ring and flattens the network into tables, so network and model set must be
 * set before it; Decode then runs the frames in order from 0. Each frame relaxes the active cells
 * of the previous row into its own, keeps the likelihoods it computed and prunes. A cell is three
 * times the node number plus 0 to 2 for states 2 to 4. Backtrace follows the back pointers from
 * the last decoded frame.
 */
#include "VbxEvalCOT/recognizer/krec_cache_map.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "VbxEvalCOT/recognizer/hmm_model_set.h"
#include "VbxEvalCOT/recognizer/word_network.h"
#include "platform/path/path.h"

namespace recognizer {

namespace {
// Prune tightens its threshold until at most this many cells stay active, unless more of them tie
// for the best score.
constexpr int kMaxActiveAfterPruning = 900;
}  // namespace

KRecCacheMap::KRecCacheMap() = default;

KRecCacheMap::~KRecCacheMap() { Reset(); }

void KRecCacheMap::SetSpillFolder(const std::string& folder) { prefix_ = folder; }

// The name holds the process id and the block but nothing of the object, so two decoders in one
// process need different folders.
std::string KRecCacheMap::SpillFileName(int block) const {
  char name[64];
  std::snprintf(name, sizeof name, "KRecCacheMap_%d_%d", int(getpid()), block);
  return path::Join(prefix_, name);
}

// File names are built from the current folder, so it must not change between a spill and this
// call. Ring size, beam, network and model set survive.
void KRecCacheMap::Reset() {
  for (int block : written_) std::remove(path::ToFs(SpillFileName(block)).c_str());
  written_.clear();
  read_.clear();
  back_.reset();
  score_.reset();
  frame_states_begin_.clear();
  frame_states_end_.clear();
  kept_state_.clear();
  kept_like_.clear();
  frame_max_.clear();
  frame_average_.clear();
  progress_ = 0;
  decoded_ = 0;
  frames_ = 0;
  failed_ = false;
}

void KRecCacheMap::Prepare(int frames) {
  Reset();
  if (net_ == nullptr || models_ == nullptr) return;
  const int nodes = std::max(net_->node_count(), 1);
  if (budget_mb_ > 0) {
    // The budget charges 72 bytes per node and row: 64 MB with 1000 nodes gives 67108864 / 72000 =
    // 932 rows. Without a budget the ring keeps its earlier size.
    const uint64_t rows = uint64_t(budget_mb_) * 1048576u / (72u * uint64_t(nodes));
    ring_rows_ = int(std::clamp<uint64_t>(rows, 1, uint64_t(std::numeric_limits<int>::max())));
  }
  row_cells_ = size_t(3) * net_->node_count();
  frames_ = std::max(frames, 0);
  const size_t rows = size_t(std::min(ring_rows_, std::max(frames_, 1)));
  // Cell numbers end at row_cells_ - 1, so 32768 cells still fit int16_t: 10922 nodes give 32766
  // cells and 2 bytes, 10923 give 32769 and 4 bytes.
  cell_bytes_ = row_cells_ <= size_t(std::numeric_limits<int16_t>::max()) + 1 ? 2 : 4;
  back_ = std::make_unique_for_overwrite<std::byte[]>(rows * row_cells_ * cell_bytes_);
  score_ = std::make_unique_for_overwrite<double[]>(2 * row_cells_);
  frame_max_.assign(size_t(frames_), 0.0);
  frame_states_begin_.assign(size_t(frames_), 0);
  frame_states_end_.assign(size_t(frames_), 0);
  BuildNodeTables();
  frame_average_.assign(size_t(frames_), 0.0);
}

// The tables point into the model set's transitions, so after loading other models they are stale
// until the next Prepare.
void KRecCacheMap::BuildNodeTables() {
  node_tables_.clear();
  successors_.clear();
  for (const NetworkNode& n : net_->nodes()) {
    const HmmModel& m = models_->model(n.model);
    NodeTable t{models_->TransitionRow(n.model, 1), {m.states[0], m.states[1], m.states[2]},
                int(successors_.size()), 0};
    successors_.insert(successors_.end(), n.successors.begin(), n.successors.end());
    t.end_successor = int(successors_.size());
    node_tables_.push_back(t);
  }
}

// The frame step's cells: a candidate's score is its source's score, the transition's and the
// state's likelihood of the frame; the highest wins, the first on equal scores.
template <class Cell>
struct KRecCacheMap::FrameCells {
  HmmModelSet* models;
  const float* x;
  Cell* back;
  double* scores;
  Cell source;
  void Offer(size_t c, int state, double score, double e) {
    const double h = models->StateIndexLogLikelihood(x, state);
    const double total = score + e + h;
    // The back pointer is tested first: while it is negative, the score beside it is unset or left
    // from an earlier frame.
    if (back[c] < 0 || total > scores[c]) {
      scores[c] = total;
      back[c] = source;
    }
  }
};

// One traced cell's candidates from its source, with the likelihoods kept for the frame. The
// cell's score was the highest of all its candidates, one of which came from that source.
struct KRecCacheMap::OneCell {
  const KRecCacheMap* map;
  int frame;
  size_t target;
  bool found = false;
  double best = 0;
  void Offer(size_t c, int state, double score, double e) {
    if (c != target) return;
    // Added in the same order as in FrameCells, so rounding falls the same way and the decoded
    // score is reproduced.
    const double total = score + e + map->FrameState(frame, state);
    if (!found || total > best) {
      best = total;
      found = true;
    }
  }
};

template <class Cells>
inline double KRecCacheMap::RelaxStates(int node, int from_state, double score, Cells& cells) const {
  const NodeTable& n = node_tables_[size_t(node)];
  // Row from_state of the 5 x 5 matrix: for state 3 the pointer moves 10 values on.
  const float* to_state = n.transitions + size_t(from_state - 1) * 5;  // to-states 1..5
  const size_t cell = size_t(node) * 3;
  for (int to = 2; to <= 4; ++to) {
    const double e = to_state[to - 1];
    if (e <= kLogZero) continue;
    cells.Offer(cell + size_t(to - 2), n.states[to - 2], score, e);
  }
  return to_state[4];
}

template <class Cells>
void KRecCacheMap::Relax(int node, int from_state, double score, Cells& cells, int depth) const {
  const double exit = RelaxStates(node, from_state, score, cells);
  // An exit leads into every successor's entry state; a cycle of models that can be crossed
  // without emitting ends after as many steps as the network has nodes.
  if (exit <= kLogZero || depth >= int(node_tables_.size())) return;
  const NodeTable& n = node_tables_[size_t(node)];
  for (int k = n.first_successor; k < n.end_successor; ++k) {
    // score + exit enters the successor within the same frame, because neither exit nor entry
    // emits.
    const int next = successors_[size_t(k)];
    // A successor whose entry cannot exit at once needs no further step.
    if (node_tables_[size_t(next)].transitions[4] <= kLogZero || depth + 1 >= int(node_tables_.size()))
      RelaxStates(next, 1, score + exit, cells);
    else
      Relax(next, 1, score + exit, cells, depth + 1);
  }
}

template <class Cell>
void KRecCacheMap::Prune(Cell* back, const double* scores) {
  double best = 0;
  bool have_best = false;
  for (size_t i = 0; i < row_cells_; ++i) {
    if (back[i] < 0 || scores[i] == 0) continue;
    // The flag is needed because negative path scores would lose against the initial 0.
    if (!have_best || scores[i] > best) best = scores[i];
    have_best = true;
  }
  if (!have_best) return;
  double threshold = best - beam_;
  // While more than 900 cells survive, the threshold moves halfway between the best and the lowest
  // survivor: -100 and -180 give -140. When all survivors share the best score no threshold can
  // separate them, so the loop ends.
  for (;;) {
    int count = 0;
    double lowest = best;
    for (size_t i = 0; i < row_cells_; ++i) {
      if (back[i] < 0) continue;
      if (scores[i] < threshold) {
        back[i] = -1;
        continue;
      }
      ++count;
      lowest = std::min(lowest, scores[i]);
    }
    if ((count != 0 && count <= kMaxActiveAfterPruning) || lowest >= best) return;
    threshold = (best + lowest) / 2;
  }
}

// Must run before the next ResetFrame, which clears the cache read here. Frames append to shared
// arrays: 40 states in frame 0 and 35 in frame 1 give the ranges [0, 40) and [40, 75).
void KRecCacheMap::KeepFrameStates(int frame) {
  frame_states_begin_[size_t(frame)] = int(kept_state_.size());
  for (int state : models_->touched()) {
    kept_state_.push_back(state);
    kept_like_.push_back(models_->cached(state));
  }
  frame_states_end_[size_t(frame)] = int(kept_state_.size());
}

double KRecCacheMap::FrameState(int frame, int state) const {
  for (int k = frame_states_begin_[size_t(frame)]; k < frame_states_end_[size_t(frame)]; ++k)
    if (kept_state_[size_t(k)] == state) return kept_like_[size_t(k)];
  // 0 means the state was not computed in this frame; a traced cell was activated through its
  // state's likelihood, so its lookup succeeds.
  return 0;
}

void KRecCacheMap::RebuildScores(const std::vector<int>& cells, std::vector<double>* scores) const {
  // A trace reaches frame 0: an active cell's back pointer names an active cell of the row before.
  if (cells.empty() || cells[0] < 0) return;
  // Cell 7 is node 2, index 1, which is state 3 of that node's model.
  const auto state_of = [&](int c) { return models_->model(net_->nodes()[size_t(c / 3)].model).states[c % 3]; };
  (*scores)[0] = FrameState(0, state_of(cells[0]));  // a start cell's score is its likelihood
  for (size_t i = 1; i < cells.size() && cells[i] >= 0; ++i) {
    const int source = cells[i - 1];
    OneCell cell{this, int(i), size_t(cells[i])};
    Relax(source / 3, source % 3 + 2, (*scores)[i - 1], cell, 0);
    (*scores)[i] = cell.best;
  }
}

bool KRecCacheMap::WriteSpill(int block) {
  std::FILE* f = std::fopen(path::ToFs(SpillFileName(block)).c_str(), "wb");
  if (f == nullptr) return false;
  // Listed before the write, so that Reset also removes a partly written file.
  written_.push_back(block);
  const size_t cells = size_t(ring_rows_) * row_cells_;
  const bool ok = std::fwrite(back_.get(), cell_bytes_, cells, f) == cells;
  // Closing flushes buffered data and can fail after a successful fwrite, so both results count.
  return std::fclose(f) == 0 && ok;
}

int KRecCacheMap::OpenSpill(int block) {
  const int fd = open(path::ToFs(SpillFileName(block)).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) read_.push_back(block);
  return fd;
}

// cell holds the current cell on entry and its predecessor on return. With 100 rows of 3000
// two-byte cells, cell 7 of frame 250 lies at (50 * 3000 + 7) * 2 = 300014.
bool KRecCacheMap::ReadBack(int fd, int frame, int* cell) const {
  int32_t wide = -1;
  int16_t narrow = -1;
  void* back = cell_bytes_ == 2 ? static_cast<void*>(&narrow) : static_cast<void*>(&wide);
  const off_t at = off_t((size_t(frame % ring_rows_) * row_cells_ + size_t(*cell)) * cell_bytes_);
  if (pread(fd, back, cell_bytes_, at) != ssize_t(cell_bytes_)) return false;
  *cell = cell_bytes_ == 2 ? narrow : wide;
  return true;
}

// Without a prepared ring this succeeds and decodes nothing. Decoding in parts works if each call
// starts at decoded_frames(), since decoded_ - 1 is taken as the last row.
bool KRecCacheMap::Decode(const FeatureMatrix& features, int first, int frames) {
  if (net_ == nullptr || models_ == nullptr || back_ == nullptr) return true;
  frames = std::min({frames, frames_, features.rows()});
  return cell_bytes_ == 2 ? DecodeFrames<int16_t>(features, first, frames)
                          : DecodeFrames<int32_t>(features, first, frames);
}

template <class Cell>
bool KRecCacheMap::DecodeFrames(const FeatureMatrix& features, int first, int frames) {
  for (int a = std::max(first, 0); a < frames; ++a) {
    models_->ResetFrame();
    const float* x = features.Row(a);
    Cell* back = BackOf<Cell>(a);
    double* scores = ScoreOf(a);
    if (a == 0) {
      std::fill(back, back + row_cells_, -1);
      for (int node : net_->start_list()) {
        const int model = net_->nodes()[node].model;
        const double h = models_->StateLogLikelihood(x, model, 2);
        scores[size_t(node) * 3] = h;
        // The 0 only marks the cell active; frame 0 has no predecessor, and the trace ends there.
        back[size_t(node) * 3] = 0;
      }
    } else {
      // Frame a is about to overwrite the ring's first row, so the full ring is saved first. With
      // 100 rows, frame 100 writes block 1 with frames 0 to 99.
      if (a % ring_rows_ == 0 && !WriteSpill(a / ring_rows_)) {
        failed_ = true;
        return false;
      }
      const Cell* previous = BackOf<Cell>(a - 1);
      const double* previous_scores = ScoreOf(a - 1);
      std::fill(back, back + row_cells_, -1);
      FrameCells<Cell> cells{models_, x, back, scores, 0};
      for (size_t node = 0; node < row_cells_ / 3; ++node) {
        const size_t i = node * 3;
        // The combined value is negative only if all three are: -1, -1 and 5 give 5, and the node
        // is visited.
        if ((previous[i] & previous[i + 1] & previous[i + 2]) < 0) continue;  // none active
        for (int k = 0; k < 3; ++k) {
          if (previous[i + k] < 0) continue;
          cells.source = Cell(i + size_t(k));
          Relax(int(node), k + 2, previous_scores[i + k], cells, 0);
        }
      }
    }
    KeepFrameStates(a);
    frame_max_[a] = models_->frame_max();
    frame_average_[a] = models_->frame_average();
    if (beam_ != 0) Prune(back, scores);
    ++decoded_;
    progress_ = int(100LL * a / frames_);
  }
  return true;
}

// Each end node counts with its best state, and equal scores keep the earlier position. The result
// indexes the end list and is not a node number.
int KRecCacheMap::BestEndIndex(int first) const {
  if (decoded_ == 0 || net_ == nullptr) return -1;
  const double* scores = ScoreOf(decoded_ - 1);
  const std::vector<int>& ends = net_->end_list();
  int best = -1;
  double best_score = 0;
  for (int p = std::max(first, 0); p < int(ends.size()); ++p) {
    bool have = false;
    double node_best = 0;
    for (int s = 0; s < 3; ++s) {
      const size_t c = size_t(ends[p]) * 3 + size_t(s);
      if (BackAt(decoded_ - 1, c) < 0 || scores[c] == 0) continue;
      if (!have || scores[c] > node_best) node_best = scores[c];
      have = true;
    }
    if (have && (best < 0 || node_best > best_score)) {
      best = p;
      best_score = node_best;
    }
  }
  return best;
}

int KRecCacheMap::ActiveCellsOfLastRow() const {
  if (decoded_ == 0) return 0;
  int active = 0;
  for (size_t c = 0; c < row_cells_; ++c) active += BackAt(decoded_ - 1, c) >= 0;
  return active;
}

std::unique_ptr<Alignment> KRecCacheMap::Backtrace(int start_node, int end_node) {
  if (decoded_ == 0 || failed_ || net_ == nullptr) return nullptr;
  const int n = decoded_;
  // Searches down from the end node's last state and takes the first active cell, whatever its
  // score: nodes 8 to 10 mean cells 32 down to 24.
  int j = 3 * end_node + 2;
  while (j >= 3 * start_node && (j >= int(row_cells_) || BackAt(n - 1, size_t(j)) < 0)) --j;
  if (j < 3 * start_node || j < 0) return nullptr;
  auto out = std::make_unique<Alignment>(n);
  std::vector<int> cells(size_t(n), -1);
  // Below the ring's frames the back pointers come from the spill file that holds them, read
  // one cell per frame.
  int spill = -1;
  bool ok = true;
  for (int i = n - 1; i >= 0; --i) {
    cells[size_t(i)] = j;
    const NetworkNode& node = net_->nodes()[size_t(j / 3)];
    out->word_id[i] = node.word_id;
    out->model[i] = node.model;
    // Model 57 at index 1 gives 573; dividing by 10 returns the model.
    out->state_code[i] = node.model * 10 + j % 3 + 2;
    out->emission[i] = FrameState(i, models_->model(node.model).states[j % 3]);
    out->frame_max[i] = frame_max_[i];
    out->frame_average[i] = frame_average_[i];
    if (spill >= 0) {
      ok = ReadBack(spill, i, &j);
      if (!ok) break;
    } else {
      j = BackAt(i, size_t(j));
    }
    if (j < 0 || j >= int(row_cells_)) break;
    // Earlier frames lie in the block written when this frame was decoded. With 100 rows and 250
    // frames, block 2 is opened after frame 200 and block 1 after frame 100.
    if (i % ring_rows_ == 0 && i > 0) {
      if (spill >= 0) close(spill);
      spill = OpenSpill(i / ring_rows_);
      ok = spill >= 0;
      if (!ok) break;
    }
  }
  if (spill >= 0) close(spill);
  if (!ok) {
    failed_ = true;
    return nullptr;
  }
  // Scores accumulate from frame 0 on, so they have to wait until the whole path is known.
  RebuildScores(cells, &out->score);
  return out;
}

}  // namespace recognizer
