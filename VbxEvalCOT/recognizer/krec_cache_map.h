// The Viterbi decoder over a recognition network with its trellis store: every frame's row
// of back pointers is kept in a ring of rows sized by a memory budget, full rings are spilled
// to files in the model folder and read back by the trace-back. A back pointer takes 2 bytes
// while a row's cells can be counted in 15 bits, else 4. Path scores are kept for the last two
// frames only; the trace-back rebuilds those of the traced path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VbxEvalCOT/recognizer/front_end.h"

namespace recognizer {

class HmmModelSet;
class WordNetwork;

// The best path, one entry per frame.
struct Alignment {
  explicit Alignment(int frames)
      : word_id(frames), model(frames), state_code(frames), score(frames), emission(frames),
        frame_max(frames), frame_average(frames) {}
  int frames() const { return int(word_id.size()); }
  std::vector<int> word_id;
  std::vector<int> model;
  std::vector<int> state_code;  // model x 10 + state
  std::vector<double> score;
  std::vector<double> emission;
  std::vector<double> frame_max;
  std::vector<double> frame_average;
};

class KRecCacheMap {
 public:
  static constexpr int kDefaultRingRows = 20000;

  KRecCacheMap();
  ~KRecCacheMap();

  // Spill files go to folder + "\" + "KRecCacheMap_" + process id + "_" + block number; the
  // folder is a GBK path.
  void SetSpillFolder(const std::string& folder);
  void SetCacheMemoryLimit(int megabytes) { budget_mb_ = megabytes; }
  void SetBeam(int beam) { beam_ = beam; }
  void SetNetwork(const WordNetwork* net) { net_ = net; }
  void SetModelSet(HmmModelSet* models) { models_ = models; }

  // Builds the ring for the frames; nothing without network and model set.
  void Prepare(int frames);
  // Runs frames [first, frames); false when a spill file could not be written.
  bool Decode(const FeatureMatrix& features, int first, int frames);
  // The best end-list position from `first` on, or -1.
  int BestEndIndex(int first) const;
  // The best path ending in the template's nodes; null when none is active in the last frame
  // or a spill file could not be read back.
  std::unique_ptr<Alignment> Backtrace(int start_node, int end_node);
  // Frees the ring and removes this process's spill files.
  void Reset();

  int ring_rows() const { return ring_rows_; }
  int progress() const { return progress_; }
  int decoded_frames() const { return decoded_; }
  bool failed() const { return failed_; }
  std::string SpillFileName(int block) const;
  // Active cells in the row of the last decoded frame.
  int ActiveCellsOfLastRow() const;
  // Block numbers of the spill files written and read since Prepare, in order.
  const std::vector<int>& spills_written() const { return written_; }
  const std::vector<int>& spills_read() const { return read_; }

 private:
  // A row's back pointers (int16_t or int32_t, as cell_bytes_ says): the predecessor cell in the
  // previous row, -1 for an inactive cell.
  template <class Cell>
  Cell* BackOf(int frame) const {
    return reinterpret_cast<Cell*>(back_.get()) + size_t(frame % ring_rows_) * row_cells_;
  }
  int32_t BackAt(int frame, size_t cell) const {
    return cell_bytes_ == 2 ? BackOf<int16_t>(frame)[cell] : BackOf<int32_t>(frame)[cell];
  }
  // A row's path scores, held for the frame being decoded and the one before.
  double* ScoreOf(int frame) { return score_.get() + size_t(frame & 1) * row_cells_; }
  const double* ScoreOf(int frame) const { return score_.get() + size_t(frame & 1) * row_cells_; }
  // Where a relaxation's candidates go: the decoder's rows, or the rebuild of one cell's score.
  template <class Cell>
  struct FrameCells;
  struct OneCell;
  template <class Cell>
  bool DecodeFrames(const FeatureMatrix& features, int first, int frames);
  template <class Cells>
  void Relax(int node, int from_state, double score, Cells& cells, int depth) const;
  // Relax without its successors: the exit's log probability, or kLogZero.
  template <class Cells>
  double RelaxStates(int node, int from_state, double score, Cells& cells) const;
  // Per node of the network: its model's transition rows, its three states, its successors.
  struct NodeTable {
    const float* transitions;
    int states[3];
    int first_successor, end_successor;
  };
  void BuildNodeTables();
  template <class Cell>
  void Prune(Cell* back, const double* scores);
  // The likelihoods computed in the frame, kept for the trace-back.
  void KeepFrameStates(int frame);
  double FrameState(int frame, int state) const;
  // The path scores of the traced cells (one per frame from frame 0 on), computed as the frame
  // steps computed them.
  void RebuildScores(const std::vector<int>& cells, std::vector<double>* scores) const;
  bool WriteSpill(int block);
  // The spill file of a block opened for reading (-1 when it cannot be), and one back pointer
  // of a frame in it.
  int OpenSpill(int block);
  bool ReadBack(int fd, int frame, int* cell) const;

  int progress_ = 0;
  int ring_rows_ = kDefaultRingRows;
  int budget_mb_ = 0;
  HmmModelSet* models_ = nullptr;
  const WordNetwork* net_ = nullptr;
  // Rows are written by the frame step before they are read, so ring and scores are not cleared.
  std::unique_ptr<std::byte[]> back_;
  size_t cell_bytes_ = 4;
  std::unique_ptr<double[]> score_;
  std::vector<NodeTable> node_tables_;
  std::vector<int> successors_;
  // Per frame [first, end) of the computed states and their likelihoods.
  std::vector<int> frame_states_begin_;
  std::vector<int> frame_states_end_;
  std::vector<int> kept_state_;
  std::vector<double> kept_like_;
  size_t row_cells_ = 0;
  std::vector<double> frame_max_;
  std::vector<double> frame_average_;
  int frames_ = 0;
  int decoded_ = 0;
  int beam_ = 0;
  std::string prefix_;
  bool failed_ = false;
  std::vector<int> written_;
  std::vector<int> read_;
};

}  // namespace recognizer
