// A stable bottom-up merge sort for the sorts scripts reach (list, grid and
// object-runtime array sorts). It makes at most n log2 n comparisons and
// stays in bounds whatever its predicate answers: values of two kinds that
// each compare as greater than the other, or a script comparator that
// answers at random, change the order and nothing else. (The standard
// library's sorts require a consistent comparison.)
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// takeSecond(first, second): whether `second`, met after `first`, goes
// before it. Equal items (false) keep their order.
template <typename T, typename TakeSecond>
void StableMergeSort(std::vector<T>& items, TakeSecond takeSecond)
{
    const size_t n = items.size();
    if (n < 2) return;
    std::vector<T> scratch(n);
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = std::min(lo + width, n);
            const size_t hi = std::min(lo + 2 * width, n);
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) scratch[k++] = takeSecond(items[i], items[j]) ? items[j++] : items[i++];
            while (i < mid) scratch[k++] = items[i++];
            while (j < hi) scratch[k++] = items[j++];
        }
        items.swap(scratch);
    }
}
