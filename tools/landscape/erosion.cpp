// Depression filling, river and thermal erosion, drainage area: all on the wrapping field.
#include "height_field.h"

#include <algorithm>
#include <queue>

#include "fixed_math.h"

// Shapes a wrapping height field by cutting drainage paths, then by rounds of river incision and
// slope collapse. Each round links cells to their steepest lower neighbour, orders them from the
// outlets upwards, sums the drainage area against that order and lowers the heights along it. The
// order matters: the area sum needs donors before receivers, the height update receivers before
// donors. The drainage query runs the same routing, ordering and summing but leaves the heights
// alone.
void neighbours(int n, int i, int out[8]) {
    // y is the offset of the row's first cell, not the row number: with n = 4, cell 13 gives x = 1
    // and y = 12, and the row below it wraps to offset 0.
    const int x = i % n, y = i - x;
    const int xm = x == 0 ? n - 1 : x - 1, xp = x == n - 1 ? 0 : x + 1;
    const int ym = y == 0 ? n * n - n : y - n, yp = y == n * n - n ? 0 : y + n;
    out[0] = y + xp;
    out[1] = yp + xp;
    out[2] = yp + x;
    out[3] = yp + xm;
    out[4] = y + xm;
    out[5] = ym + xm;
    out[6] = ym + x;
    out[7] = ym + xp;
}

void normalize_field(height_field* f, int32_t top) {
    if (f->h.empty()) return;
    const auto [lo, hi] = std::minmax_element(f->h.begin(), f->h.end());
    // Held in 64 bits so that the product with top below cannot overflow. Heights 100..300 with
    // top 64000 send 150 to 50 * 64000 / 200 = 16000; a flat field becomes all 0.
    const int64_t a = *lo, span = static_cast<int64_t>(*hi) - *lo;
    for (int32_t& v : f->h) v = span == 0 ? 0 : static_cast<int32_t>((v - a) * top / span);
}

int32_t height_percentile(const height_field& f, int32_t fraction_q16) {
    std::vector<int32_t> copy = f.h;
    size_t k = static_cast<size_t>(static_cast<int64_t>(copy.size()) * fraction_q16 >> 16);
    // A fraction of 65536 gives k equal to the cell count, one past the end, so it is brought back
    // to the highest cell.
    if (k >= copy.size()) k = copy.size() - 1;
    std::nth_element(copy.begin(), copy.begin() + static_cast<long>(k), copy.end());
    return copy[k];
}

// Height in the upper half sorts the queue by height, and the index below it settles ties the same
// way on every run. The height is compared as unsigned, so a negative one would come last instead
// of first.
static inline uint64_t flood_key(int32_t h, int i) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(h)) << 32) | static_cast<uint32_t>(i);
}

void drain_depressions(height_field* f, int32_t base_level) {
    const int n = f->size;
    const size_t cells = static_cast<size_t>(n) * static_cast<size_t>(n);
    // The cell each cell was reached from: its way down to the base level (-1: a start cell).
    std::vector<int32_t> from(cells, -2);
    // std::greater puts the smallest key on top, so the flood grows from the lowest open cell. In
    // `from`, -2 marks a cell not reached yet.
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> open;
    size_t lowest = 0;
    for (size_t i = 0; i < cells; ++i) {
        if (f->h[i] < f->h[lowest]) lowest = i;
        if (f->h[i] < base_level) {
            from[i] = -1;
            open.push(flood_key(f->h[i], static_cast<int>(i)));
        }
    }
    if (open.empty()) {
        from[lowest] = -1;
        open.push(flood_key(f->h[lowest], static_cast<int>(lowest)));
    }
    // Cells found inside a depression are taken next, first in first out, before the queue:
    // they need no ordering by height, since their way down has just been cut.
    std::vector<int32_t> pit;
    size_t pit_next = 0;
    int around[8];
    while (pit_next < pit.size() || !open.empty()) {
        int i;
        if (pit_next < pit.size()) {
            i = pit[pit_next++];
        } else {
            i = static_cast<int>(open.top() & 0xffffffffU);
            open.pop();
            pit.clear();
            pit_next = 0;
        }
        neighbours(n, i, around);
        const int32_t hi = f->h[static_cast<size_t>(i)];
        for (const int j : around) {
            // A cell is reached once only, so the `from` links form trees without loops and the
            // cutting walk below must end.
            if (from[static_cast<size_t>(j)] != -2) continue;
            from[static_cast<size_t>(j)] = i;
            const int32_t hj = f->h[static_cast<size_t>(j)];
            if (hj > hi) {
                open.push(flood_key(hj, j));
                continue;
            }
            // j lies in a depression: cut the way from i down so that it keeps falling from j.
            int32_t target = hj - 1;
            // Walks back towards the start cell, lowering the target by one per step, and stops at
            // the first cell already low enough. With hj = 50 and a way of 60, 55, 40, the first
            // two become 49 and 48, and 40 ends the walk.
            for (int p = i; p >= 0 && f->h[static_cast<size_t>(p)] > target;
                 p = from[static_cast<size_t>(p)]) {
                f->h[static_cast<size_t>(p)] = target < 0 ? 0 : target;
                --target;
            }
            pit.push_back(j);
        }
    }
}

namespace {

// Every cell after its receiver: a depth-first walk up the drainage trees from their outlets,
// so that cells of one tree stay close together (the walk is kind to the cache).
void receiver_order(const std::vector<int32_t>& receiver, std::vector<int32_t>* order,
                    std::vector<int32_t>* first, std::vector<int32_t>* donors) {
    const size_t cells = receiver.size();
    first->assign(cells + 1, 0);
    for (size_t i = 0; i < cells; ++i) {
        if (receiver[i] != static_cast<int32_t>(i))
            ++(*first)[static_cast<size_t>(receiver[i]) + 1];
    }
    // Running sums turn the counts into ranges: the donors of c lie at first[c] up to, but not
    // including, first[c + 1]. Counts of 2, 0, 1 give 0, 2, 2, 3.
    for (size_t i = 0; i < cells; ++i) (*first)[i + 1] += (*first)[i];
    donors->resize(cells);
    // A moving copy of the range starts, so that `first` itself stays intact for the walk.
    std::vector<int32_t> fill(first->begin(), first->end() - 1);
    for (size_t i = 0; i < cells; ++i) {
        const int32_t r = receiver[i];
        if (r != static_cast<int32_t>(i))
            (*donors)[static_cast<size_t>(fill[static_cast<size_t>(r)]++)] =
                static_cast<int32_t>(i);
    }
    order->clear();
    order->reserve(cells);
    std::vector<int32_t> stack;
    for (size_t root = 0; root < cells; ++root) {
        if (receiver[root] != static_cast<int32_t>(root)) continue;
        stack.push_back(static_cast<int32_t>(root));
        while (!stack.empty()) {
            const int32_t c = stack.back();
            stack.pop_back();
            order->push_back(c);
            for (int32_t k = (*first)[static_cast<size_t>(c)];
                 k < (*first)[static_cast<size_t>(c) + 1]; ++k) {
                stack.push_back((*donors)[static_cast<size_t>(k)]);
            }
        }
    }
}

// Steepest downhill neighbour of each cell (itself when none is lower, or when it is below the
// base level); `diagonal` says whether that neighbour is a diagonal one.
void route(const height_field& f, int32_t base_level, std::vector<int32_t>* receiver,
           std::vector<uint8_t>* diagonal) {
    const int n = f.size;
    receiver->resize(f.h.size());
    diagonal->resize(f.h.size());
    const int32_t* h = f.h.data();
    for (int y = 0; y < n; ++y) {
        const int row = y * n, up = (y == 0 ? n - 1 : y - 1) * n,
                  down = (y == n - 1 ? 0 : y + 1) * n;
        for (int x = 0; x < n; ++x) {
            const int i = row + x;
            const int32_t hi = h[i];
            int best = i;
            // Starting at 0 with a strict comparison leaves a cell with no lower neighbour as its
            // own receiver, and gives equal scores to the earlier direction.
            int64_t best_score = 0;
            uint8_t diag = 0;
            if (hi >= base_level) {
                const int xm = x == 0 ? n - 1 : x - 1, xp = x == n - 1 ? 0 : x + 1;
                // E, SE, S, SW, W, NW, N, NE: odd ones diagonal.
                const int around[8] = {row + xp, down + xp, down + x, down + xm,
                                       row + xm, up + xm,   up + x,   up + xp};
                for (int d = 0; d < 8; ++d) {
                    const int64_t drop = hi - h[around[d]];
                    // 181/256 is about 1 / sqrt(2), for the longer diagonal step: a straight drop
                    // of 100 scores 25600, which a diagonal drop of 141 (25521) misses and one of
                    // 142 (25702) beats.
                    const int64_t score = drop * ((d & 1) ? 181 : 256);
                    if (score > best_score) {
                        best_score = score;
                        best = around[d];
                        diag = static_cast<uint8_t>(d & 1);
                    }
                }
            }
            (*receiver)[static_cast<size_t>(i)] = best;
            (*diagonal)[static_cast<size_t>(i)] = diag;
        }
    }
}

void accumulate(const std::vector<int32_t>& order, const std::vector<int32_t>& receiver,
                std::vector<int32_t>* area) {
    area->assign(order.size(), 1);
    // Going backwards meets donors before their receiver, so a cell's area is complete when it is
    // passed on. A chain of three cells ends with 1, 2 and 3 from the top down.
    for (size_t k = order.size(); k-- > 0;) {
        const int32_t i = order[k];
        const int32_t r = receiver[static_cast<size_t>(i)];
        if (r != i) (*area)[static_cast<size_t>(r)] += (*area)[static_cast<size_t>(i)];
    }
}

void collapse_slopes(height_field* f, int32_t base_level, int32_t talus, int32_t share_q16) {
    const int n = f->size;
    const size_t cells = f->h.size();
    int around[8];
    for (size_t i = 0; i < cells; ++i) {
        int32_t& hi = f->h[i];
        if (hi < base_level) continue;
        neighbours(n, static_cast<int>(i), around);
        // Only the four straight neighbours. Heights change in place, so later directions and
        // later cells already see the moved material.
        for (int d = 0; d < 8; d += 2) {
            const size_t j = static_cast<size_t>(around[d]);
            int32_t& hj = f->h[j];
            const int32_t diff = hi - hj;
            if (diff > talus) {
                // The shift by 17 rather than 16 halves the move, because it lowers one cell and
                // raises the other. With diff 300, talus 100 and a full share of 65536, 100 moves
                // and the difference becomes exactly the talus.
                const int32_t move =
                    static_cast<int32_t>(static_cast<int64_t>(diff - talus) * share_q16 >> 17);
                hi -= move;
                hj += move;
            } else if (-diff > talus && hj >= base_level) {
                const int32_t move =
                    static_cast<int32_t>(static_cast<int64_t>(-diff - talus) * share_q16 >> 17);
                hj -= move;
                hi += move;
            }
        }
    }
}

} // namespace

void erode(height_field* f, int32_t base_level, const erosion_params& p) {
    std::vector<int32_t> order, receiver, area, first, donors;
    std::vector<uint8_t> diagonal;
    drain_depressions(f, base_level);
    for (int it = 0; it < p.iterations; ++it) {
        // Routed anew each round, since the last round's incision and collapse may have changed
        // which neighbour is steepest.
        route(*f, base_level, &receiver, &diagonal);
        receiver_order(receiver, &order, &first, &donors);
        accumulate(order, receiver, &area);
        for (const int32_t i : order) {
            const int32_t r = receiver[static_cast<size_t>(i)];
            if (r == i) continue;
            // The receiver comes earlier in the order, so this is its new height of this round;
            // the implicit solution depends on that.
            const int64_t hr = f->h[static_cast<size_t>(r)];
            // The area is scaled by 256 before the root to keep four fractional bits, which the
            // shift by 4 removes: area 1 gives 16 and so river_q16 itself, area 4 gives 32 and so
            // twice that.
            int64_t fk = static_cast<int64_t>(p.river_q16) *
                             isqrt64(static_cast<uint64_t>(area[static_cast<size_t>(i)]) << 8) >>
                         4;
            if (diagonal[static_cast<size_t>(i)]) fk = fk * 181 >> 8;
            // A weighted mean of the cell and its receiver, so no strength can overshoot: heights
            // 1000 and 600 with fk = 65536 meet at 800.
            int64_t hn = (f->h[static_cast<size_t>(i)] * static_cast<int64_t>(one_q16) + fk * hr) /
                         (one_q16 + fk);
            // The division rounds down and could land on the receiver's height; one unit above it
            // keeps the cell draining the same way.
            if (hn <= hr) hn = hr + 1;
            f->h[static_cast<size_t>(i)] = static_cast<int32_t>(hn);
        }
        collapse_slopes(f, base_level, p.talus, p.collapse_q16);
    }
    for (int it = 0; it < p.thermal_only; ++it)
        collapse_slopes(f, base_level, p.talus, p.collapse_q16);
}

std::vector<int32_t> drainage_area(const height_field& f, int32_t base_level) {
    std::vector<int32_t> order, receiver, area, first, donors;
    std::vector<uint8_t> diagonal;
    // Nothing is drained beforehand, so a pit in the field is an outlet where its water stops, as
    // is a cell below the base level.
    route(f, base_level, &receiver, &diagonal);
    receiver_order(receiver, &order, &first, &donors);
    accumulate(order, receiver, &area);
    return area;
}
