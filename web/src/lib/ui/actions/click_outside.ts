// Calls back when a pointer press lands outside the node.

export function click_outside(node: HTMLElement, callback: (event: PointerEvent | MouseEvent) => void) {
  let handler = callback;
  const press = (event: PointerEvent | MouseEvent) => {
    if (event.target instanceof Node && !node.contains(event.target)) handler(event);
  };
  const doc = node.ownerDocument;
  doc.addEventListener('mousedown', press, true);
  return {
    update(next: (event: PointerEvent | MouseEvent) => void) {
      handler = next;
    },
    destroy() {
      doc.removeEventListener('mousedown', press, true);
    },
  };
}
