object Sample: TTestRoot
  Tag = 42
  object Embedded: TRecorder
    Caption = 'Grüße'#13#10'aus der Datei'
  end
end
