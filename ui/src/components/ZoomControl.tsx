// The zoom readout and its buttons, at the canvas's lower corner.

import { zoomByStep, zoomReadout } from "../canvas/viewport";
import { useCanvasState, useCanvasStore } from "../hooks/useCanvasStore";

export function ZoomControl() {
  const { updateTransform } = useCanvasStore();
  const scale = useCanvasState((state) => state.transform.scale);
  return (
    <div className="zoom-float">
      <button className="zoom-btn" title="Zoom out" onClick={() => updateTransform((t) => zoomByStep(t, -1))}>
        –
      </button>
      <span className="zoom-readout">{zoomReadout(scale)}</span>
      <button className="zoom-btn" title="Zoom in" onClick={() => updateTransform((t) => zoomByStep(t, 1))}>
        +
      </button>
    </div>
  );
}
