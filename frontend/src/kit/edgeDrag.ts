import { useEffect, useRef, useState } from "react";

// Dragging a panel edge: the width and the handle's mouse-down. The width lives as long as the
// component that holds it.
export function useEdgeDrag(initial: number, clamp: (w: number) => number, sign: 1 | -1) {
  const [width, setWidth] = useState(initial);
  const drag = useRef<{ x: number; w: number } | null>(null);
  useEffect(() => {
    const move = (e: MouseEvent) => {
      if (drag.current) setWidth(clamp(drag.current.w + sign * (e.clientX - drag.current.x)));
    };
    const up = () => (drag.current = null);
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    return () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
  }, [clamp, sign]);
  return [width, (e: React.MouseEvent) => (drag.current = { x: e.clientX, w: width })] as const;
}
