// The main window lives in this layer.
