// The zoom readout and its buttons, at the canvas's lower corner.

import { zoomByStep, zoomReadout } from "../canvas/viewport";
import { useCanvasState, useCanvasStore } from "../hooks/useCanvasStore";

export function ZoomControl() {
  const { updateTransform } = useCanvasStore();
  const scale = useCanvasState((state) => state.transform.scale);
  return (
    <div className="zoom-float" role="group" aria-label="Zoom">
      <button className="zoom-btn" title="Zoom out" aria-label="Zoom out" onClick={() => updateTransform((t) => zoomByStep(t, -1))}>
        –
      </button>
      <span className="zoom-readout" aria-label="Zoom" role="status">{zoomReadout(scale)}</span>
      <button className="zoom-btn" title="Zoom in" aria-label="Zoom in" onClick={() => updateTransform((t) => zoomByStep(t, 1))}>
        +
      </button>
    </div>
  );
}
