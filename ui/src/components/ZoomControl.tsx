import { zoomByStep, zoomReadout, type Transform } from "../canvas/viewport";

export function ZoomControl({
  scale,
  updateTransform,
}: {
  scale: number;
  updateTransform: (change: (transform: Transform) => Transform) => void;
}) {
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
