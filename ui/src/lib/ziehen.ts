/** Follows a drag that began with `start` until the button is released; `fn` gets the offset. */
export function ziehen(start: { clientX: number; clientY: number }, fn: (dx: number, dy: number) => void): void {
  const bewegen = (m: MouseEvent) => fn(m.clientX - start.clientX, m.clientY - start.clientY);
  const los = () => {
    window.removeEventListener('mousemove', bewegen);
    window.removeEventListener('mouseup', los);
  };
  window.addEventListener('mousemove', bewegen);
  window.addEventListener('mouseup', los);
}
