// A long list drawn only where it is seen: of the items in order, the page
// holds the rows in view in the scrolling box and a few around them, and
// the row that has the focus wherever it is; rows leaving the view are
// reused for rows coming into it. The box's height stands for all of them.
// Each row's height is measured once it is drawn; a row not drawn yet is
// taken to be as tall as the last one measured when it came.
//
//   const list = RowList.create(box, ul, { make, fill, keyOf })
//     make() gives a new row's element; fill(row, item, position, size)
//     writes an item into a row (position counts from 1, of size items);
//     keyOf(item) gives the number an item is ordered by.
//   list.append(item)       after the others (no item's key is larger)
//   list.insert(item)       in its place by its key
//   list.remove(item)       out of the list, if it is in it
//   list.replace(items)     the list becomes `items`, in their order
//   list.changed(item)      its row, if drawn, is written again
//   list.draw()             brings the page up to date: once a frame
//   list.rowOf(item)        its row element, if drawn
//   list.reveal(item)       scrolls its row into view and draws it
//   list.itemOf(row)        the item a row element shows, or undefined
//   list.size               how many items it has
//
// Nothing here costs more with more items but replace() and an insert or a
// removal not at the end, which rebuild the heights once at the next draw.
// Uses nothing from the other files.
'use strict';

const RowList = (() => {
  // Rows drawn beyond each edge of the box, in pixels: what Tab and the
  // arrow keys reach next is drawn already.
  const AROUND_PX = 600;
  const FIRST_ESTIMATE_PX = 53;

  // Sums of row heights (a Fenwick tree): the offset of any row, a row
  // height changed, a row added at the end, and the row at an offset, each
  // in time that grows with the logarithm of the number of rows.
  class Offsets {
    constructor(heights = []) {
      this.sums = new Float64Array(Math.max(16, heights.length * 2));
      this.size = heights.length;
      // Built in one pass: each sum passes itself on to its parent.
      for (let i = 0; i < heights.length; i++) this.sums[i + 1] += heights[i];
      for (let i = 1; i <= this.size; i++) {
        const parent = i + (i & -i);
        if (parent <= this.size) this.sums[parent] += this.sums[i];
      }
    }

    // The sum of the heights of the rows before `index`.
    before(index) {
      let sum = 0;
      for (let i = index; i > 0; i -= i & -i) sum += this.sums[i];
      return sum;
    }

    get total() {
      return this.before(this.size);
    }

    add(index, delta) {
      for (let i = index + 1; i <= this.size; i += i & -i) this.sums[i] += delta;
    }

    push(height) {
      if (this.size + 1 >= this.sums.length) {
        const grown = new Float64Array(this.sums.length * 2);
        grown.set(this.sums);
        this.sums = grown;
      }
      const i = ++this.size;
      // The node at i sums the rows from i - lowbit(i) + 1 to i.
      this.sums[i] = height + this.before(i - 1) - this.before(i - (i & -i));
    }

    // The row at `offset`: the last whose top is at or above it.
    at(offset) {
      let index = 0;
      let left = offset;
      for (let step = 1 << Math.floor(Math.log2(Math.max(1, this.size))); step > 0; step >>= 1) {
        const next = index + step;
        if (next <= this.size && this.sums[next] <= left) {
          index = next;
          left -= this.sums[next];
        }
      }
      return Math.min(index, Math.max(0, this.size - 1));
    }
  }

  function create(box, ul, { make, fill, keyOf }) {
    let items = [];
    let offsets = new Offsets();
    let positions = new Map();  // item -> its index in items
    let rebuild = false;        // items changed other than at the end
    let estimate = FIRST_ESTIMATE_PX;
    // item -> its height as the offsets hold it: measured, or the estimate
    // when it came.
    const heights = new Map();
    const drawn = new Map();    // item -> its row element
    const itemOfRow = new WeakMap();
    const stale = new Set();    // items drawn whose rows are out of date
    const spare = [];           // row elements not in use
    let width = 0;

    const heightOf = (item) => heights.get(item) ?? estimate;

    function append(item) {
      positions.set(item, items.length);
      items.push(item);
      heights.set(item, heightOf(item));
      if (!rebuild) offsets.push(heights.get(item));
    }

    // The index at which an item of `key` goes: after every smaller key.
    function placeOf(key) {
      let low = 0;
      let high = items.length;
      while (low < high) {
        const middle = (low + high) >> 1;
        if (keyOf(items[middle]) < key) low = middle + 1;
        else high = middle;
      }
      return low;
    }

    function insert(item) {
      if (items.length === 0 || keyOf(items[items.length - 1]) < keyOf(item)) {
        append(item);
        return;
      }
      items.splice(placeOf(keyOf(item)), 0, item);
      rebuild = true;
    }

    function remove(item) {
      if (!positions.has(item) && !rebuild) return;
      const index = rebuild ? items.indexOf(item) : positions.get(item);
      if (index < 0) return;
      items.splice(index, 1);
      positions.delete(item);
      heights.delete(item);
      rebuild = true;
    }

    function replace(list) {
      items = [...list];
      rebuild = true;
    }

    function changed(item) {
      if (drawn.has(item)) stale.add(item);
    }

    function rebuildOffsets() {
      positions = new Map(items.map((item, index) => [item, index]));
      for (const item of items) heights.set(item, heightOf(item));
      offsets = new Offsets(items.map(heightOf));
      rebuild = false;
    }

    // The items to draw: those within AROUND_PX of the box's view, and the
    // one whose row has the focus.
    function wanted() {
      const top = box.scrollTop - AROUND_PX;
      // The box may not have grown to its full height yet.
      const bottom = box.scrollTop + Math.max(box.clientHeight, window.innerHeight) + AROUND_PX;
      const want = new Set();
      if (items.length === 0) return want;
      for (let i = offsets.at(Math.max(0, top)); i < items.length && offsets.before(i) < bottom; i++) want.add(items[i]);
      const focused = itemOf(document.activeElement?.closest?.('li'));
      if (focused !== undefined && positions.has(focused)) want.add(focused);
      return want;
    }

    function release(item, row) {
      drawn.delete(item);
      stale.delete(item);
      itemOfRow.delete(row);
      row.remove();
      spare.push(row);
    }

    // Rows that stay are never moved (they are in order already): moving
    // the row with the focus would take the focus away. Each new row goes
    // in front of the row that comes after it, from the last on.
    function placeNew(added) {
      const order = [...drawn.keys()].sort((a, b) => positions.get(a) - positions.get(b));
      let after = null;
      for (let i = order.length - 1; i >= 0; i--) {
        const row = drawn.get(order[i]);
        if (added.has(order[i])) ul.insertBefore(row, after);
        after = row;
      }
    }

    // The box keeps the row at its top where it was when rows above it
    // change their height.
    function measure(anchor, anchorOffset) {
      let changedAny = false;
      for (const [item, row] of drawn) {
        // Not offsetHeight, which is rounded: the rounding would add up.
        const { height } = row.getBoundingClientRect();
        if (height === 0 || Math.abs(height - heightOf(item)) < 0.01) continue;
        if (!positions.has(item)) continue;
        offsets.add(positions.get(item), height - heightOf(item));
        heights.set(item, height);
        estimate = height;
        changedAny = true;
      }
      if (changedAny && anchor !== undefined && positions.has(anchor)) {
        const top = offsets.before(positions.get(anchor)) - anchorOffset;
        if (Math.abs(box.scrollTop - top) >= 1) box.scrollTop = top;
      }
    }

    // A new width changes every row's height: those measured are measured
    // again as they are drawn.
    function checkWidth() {
      if (ul.clientWidth === width) return;
      width = ul.clientWidth;
      if (heights.size === 0) return;
      heights.clear();
      rebuild = true;
    }

    function draw() {
      checkWidth();
      if (rebuild) rebuildOffsets();
      const anchor = items.length ? items[offsets.at(box.scrollTop)] : undefined;
      const anchorOffset = anchor === undefined ? 0 : offsets.before(positions.get(anchor)) - box.scrollTop;
      const want = wanted();
      for (const [item, row] of [...drawn]) if (!want.has(item)) release(item, row);
      const added = new Set();
      for (const item of want) {
        if (drawn.has(item)) continue;
        const row = spare.pop() ?? make();
        drawn.set(item, row);
        itemOfRow.set(row, item);
        added.add(item);
      }
      for (const [item, row] of drawn) {
        const position = String(positions.get(item) + 1);
        const moved = row.getAttribute('aria-posinset') !== position || row.getAttribute('aria-setsize') !== String(items.length);
        if (added.has(item) || stale.has(item) || moved) fill(row, item, positions.get(item) + 1, items.length);
      }
      stale.clear();
      if (added.size) placeNew(added);
      measure(anchor, anchorOffset);
      for (const [item, row] of drawn) row.style.top = `${offsets.before(positions.get(item))}px`;
      ul.style.height = `${offsets.total}px`;
    }

    function itemOf(row) {
      return row ? itemOfRow.get(row) : undefined;
    }

    // Scrolls the box so that the item's row is in view, and draws.
    function reveal(item) {
      if (rebuild) rebuildOffsets();
      if (!positions.has(item)) return;
      const top = offsets.before(positions.get(item));
      const bottom = top + heightOf(item);
      if (top < box.scrollTop) box.scrollTop = top;
      else if (bottom > box.scrollTop + box.clientHeight) box.scrollTop = bottom - box.clientHeight;
      draw();
    }

    return {
      append, insert, remove, replace, changed, draw, reveal, itemOf,
      rowOf: (item) => drawn.get(item),
      get size() { return items.length; },
      // The position of an item (from 0), or -1.
      indexOf(item) {
        if (rebuild) rebuildOffsets();
        return positions.get(item) ?? -1;
      },
      at: (index) => items[index],
    };
  }

  return Object.freeze({ create, Offsets });
})();
