import { useEffect } from "react";
import { installAddLog } from "./log";

export default function App() {
  useEffect(() => {
    installAddLog();
  }, []);
  return (
    <div className="app">
      <div className="top-bar" data-drag-region="">
        <span className="brand">Loomdeck</span>
      </div>
      <div className="canvas" />
    </div>
  );
}
